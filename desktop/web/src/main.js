import { createApp } from 'vue';
import App from './App.vue';
import { installDocumentGuards } from './shell/document-guards.js';
import './style.css';

installDocumentGuards(document);
createApp(App).mount('#app');
